// The module script of the page "On screen": it imports its numbers from
// another module and writes the quire's page count under the figure.
import { leavesAfter, pagesAfter } from "./leaves.mjs";

const note = document.getElementById("module-note");
note.textContent = `Four sheets folded once: ${4 * leavesAfter(1)} leaves, ${4 * pagesAfter(1)} pages. ` +
    "(This line was written by a module script.)";
note.classList.add("written");
