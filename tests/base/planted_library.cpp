// A library of no use, which the library search test places where a planted one would
// lie and loads by name.
extern "C" __declspec(dllexport) int dervalon_planted_library() { return 1; }
