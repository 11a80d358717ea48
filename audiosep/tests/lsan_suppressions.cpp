// The ONNX Runtime library keeps a small allocation of its own for the life of the process, which
// LeakSanitizer reports at exit; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
