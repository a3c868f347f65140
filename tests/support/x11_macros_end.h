// Included at the end of a test file that uses the X headers: their short macro names (None,
// True, Status, ...) would otherwise reach the next file of a unity build and clash with its
// enumerators and types. No include guard: each such file ends with it.
#undef None
#undef Status
#undef Bool
#undef True
#undef False
#undef Success
#undef Always
#undef CurrentTime
#undef Complex
#undef Convex
#undef PSize
