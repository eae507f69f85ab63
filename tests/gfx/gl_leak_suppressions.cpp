// Mesa keeps allocations of its own for the life of the process; leak
// reports from inside the GL driver stack are not the runner's. Our own
// code stays under the leak checker.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libglapi.so\n"
         "leak:_dri.so\n"
         "leak:libLLVM\n";
}
