// Fills the fold table on the contents page and runs the fold counter on the folding page.
// Each sheet fold doubles the leaves; every leaf has two pages.
(function () {
    "use strict";

    var formats = ["the flat sheet", "folio", "quarto", "octavo", "sextodecimo"];

    function leavesAfter(folds) {
        return Math.pow(2, folds);
    }

    function describe(folds) {
        var leaves = leavesAfter(folds);
        if (folds === 0) {
            return "The sheet lies flat: 1 leaf, 2 pages.";
        }
        return "Folded " + folds + (folds === 1 ? " time" : " times") + ": " + formats[folds] + ", " +
            leaves + " leaves, " + (2 * leaves) + " pages.";
    }

    function fillFoldTable(table) {
        var head = table.insertRow();
        ["Folds", "Format", "Leaves", "Pages"].forEach(function (title) {
            var cell = document.createElement("th");
            cell.textContent = title;
            head.appendChild(cell);
        });
        for (var folds = 1; folds < formats.length; folds++) {
            var row = table.insertRow();
            [folds, formats[folds], leavesAfter(folds), 2 * leavesAfter(folds)].forEach(function (value) {
                row.insertCell().textContent = String(value);
            });
        }
    }

    function startFoldCounter(button, state) {
        var folds = 0;
        state.textContent = describe(folds);
        button.addEventListener("click", function () {
            folds = (folds + 1) % formats.length;
            state.textContent = describe(folds);
            button.textContent = folds === formats.length - 1 ? "Unfold" : "Fold once more";
        });
    }

    var table = document.getElementById("fold-table");
    if (table) {
        fillFoldTable(table);
    }
    var note = document.getElementById("script-note");
    if (note) {
        note.textContent = "This table was written by scripts/folds.js when the page opened.";
    }
    var button = document.getElementById("fold-button");
    var state = document.getElementById("fold-state");
    if (button && state) {
        startFoldCounter(button, state);
    }
})();
