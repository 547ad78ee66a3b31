// Keeps a target valid before its generated or globbed sources exist.
