var Documentation = {};
