// The target that holds the tests' precompiled header; it has no code of its own.
