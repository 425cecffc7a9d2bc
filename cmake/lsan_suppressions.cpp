// Linked into every program of a build with the address sanitizer.
//
// libnats 3.4 does not free the republish part of a stream's configuration when it destroys
// the stream information it unmarshalled (`jsStreamInfo_Destroy`), so reading or making the
// tickets bucket, which republishes its changes, leaves 66 bytes behind once per call. It is
// theirs and harmless; the leak check must not fail a run for it.
extern "C" const char* __lsan_default_suppressions() { return "leak:js_unmarshalStreamConfig\n"; }
