// How many leaves and pages a sheet gives, folded a number of times.
export function leavesAfter(folds) {
    return 2 ** folds;
}

export function pagesAfter(folds) {
    return 2 * leavesAfter(folds);
}
