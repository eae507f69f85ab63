// The windowed form's libraries (SDL2, EGL, OpenGL), the HTTP client's
// (libcurl) and the zip reader's (libzip) are opened at the first call into
// them rather than when the process starts, so that a run that never opens
// a window, a sound device or a pad (headless runs, tools), never makes a
// request and never opens an archive maps none of them, nor the many
// libraries they bring (TLS, Kerberos, LDAP, X11, Wayland, PulseAudio, ...).
//
// Every function of theirs that the runner calls is listed below. Each name
// is defined here, hidden inside the program, as a jump through its own
// pointer. The pointer starts at a stub that saves the argument registers,
// opens the library and looks the function up (once, under a lock), stores
// what it found in the pointer and jumps there; later calls jump straight to
// the library. A library or function that cannot be found ends the process
// with a message, as the dynamic loader would have at start-up. A new call
// into one of these libraries shows up as an undefined reference when the
// program is linked: add the name to its list.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#if !defined(__x86_64__) || !defined(__ELF__)
#error "the lazy library stubs are written for x86-64 ELF"
#endif

#define LAZY_SDL_FUNCTIONS(X)                                                                                         \
  X(SDL_CaptureMouse) X(SDL_CloseAudioDevice) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateSystemCursor)          \
  X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_FlushEvents) X(SDL_FreeCursor) X(SDL_FreeSurface)                   \
  X(SDL_GL_CreateContext) X(SDL_GL_DeleteContext) X(SDL_GL_GetDrawableSize) X(SDL_GL_LoadLibrary)                  \
  X(SDL_GL_MakeCurrent) X(SDL_GL_SetAttribute) X(SDL_GL_SetSwapInterval) X(SDL_GL_SwapWindow)                        \
  X(SDL_GameControllerClose)                                                                                         \
  X(SDL_GameControllerGetAttached) X(SDL_GameControllerGetAxis) X(SDL_GameControllerGetButton)                       \
  X(SDL_GameControllerGetJoystick) X(SDL_GameControllerName) X(SDL_GameControllerOpen) X(SDL_GetAudioDeviceName)     \
  X(SDL_GetAudioDeviceStatus) X(SDL_GetClipboardText) X(SDL_GetClosestDisplayMode) X(SDL_GetCurrentDisplayMode)      \
  X(SDL_GetCurrentVideoDriver) X(SDL_GetDesktopDisplayMode) X(SDL_GetDisplayBounds) X(SDL_GetDisplayDPI)             \
  X(SDL_GetError) X(SDL_GetGlobalMouseState) X(SDL_GetModState) X(SDL_GetNumAudioDevices)                            \
  X(SDL_GetNumVideoDisplays) X(SDL_GetWindowBordersSize) X(SDL_GetWindowDisplayIndex) X(SDL_GetWindowFlags)          \
  X(SDL_GetWindowPosition) X(SDL_GetWindowSize) X(SDL_HasClipboardText) X(SDL_InitSubSystem)                         \
  X(SDL_IsGameController) X(SDL_JoystickClose) X(SDL_JoystickGetAttached) X(SDL_JoystickGetAxis)                     \
  X(SDL_JoystickGetButton) X(SDL_JoystickGetDeviceInstanceID) X(SDL_JoystickGetGUID) X(SDL_JoystickGetHat)           \
  X(SDL_JoystickName) X(SDL_JoystickNumAxes) X(SDL_JoystickNumButtons) X(SDL_JoystickNumHats) X(SDL_JoystickOpen)    \
  X(SDL_JoystickRumble) X(SDL_JoystickUpdate) X(SDL_LockAudioDevice) X(SDL_MinimizeWindow) X(SDL_NumJoysticks)       \
  X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_PollEvent) X(SDL_PumpEvents) X(SDL_QuitSubSystem)             \
  X(SDL_RaiseWindow) X(SDL_RestoreWindow) X(SDL_SetClipboardText) X(SDL_SetCursor) X(SDL_SetHint)                    \
  X(SDL_SetModState) X(SDL_SetWindowDisplayMode) X(SDL_SetWindowFullscreen) X(SDL_SetWindowIcon)                     \
  X(SDL_SetWindowInputFocus) X(SDL_SetWindowMaximumSize) X(SDL_SetWindowMinimumSize) X(SDL_SetWindowPosition)        \
  X(SDL_SetWindowSize) X(SDL_SetWindowTitle) X(SDL_ShowCursor) X(SDL_ShowMessageBox) X(SDL_ShowWindow)               \
  X(SDL_UnlockAudioDevice) X(SDL_WarpMouseInWindow) X(SDL_WasInit) X(SDL_free)

#define LAZY_EGL_FUNCTIONS(X)                                                                                         \
  X(eglBindAPI) X(eglCreateContext) X(eglDestroyContext) X(eglGetProcAddress) X(eglInitialize) X(eglMakeCurrent)

#define LAZY_GL_FUNCTIONS(X)                                                                                          \
  X(glActiveTexture) X(glAttachShader) X(glBindAttribLocation) X(glBindBuffer) X(glBindBufferBase)                   \
  X(glBindFramebuffer) X(glBindRenderbuffer) X(glBindSampler) X(glBindTexture) X(glBindVertexArray) X(glBlendColor)  \
  X(glBlendEquation) X(glBlendFuncSeparate) X(glBlitFramebuffer) X(glBufferData) X(glBufferSubData)                  \
  X(glCheckFramebufferStatus) X(glClear) X(glClearColor) X(glClearDepth) X(glClearStencil) X(glClientWaitSync)       \
  X(glClipControl) X(glColorMask) X(glCompileShader) X(glCreateProgram) X(glCreateShader) X(glCullFace)              \
  X(glDeleteBuffers) X(glDeleteFramebuffers) X(glDeleteProgram) X(glDeleteRenderbuffers) X(glDeleteSamplers)         \
  X(glDeleteShader) X(glDeleteSync) X(glDeleteTextures) X(glDeleteVertexArrays) X(glDepthFunc) X(glDepthMask)        \
  X(glDisable) X(glDrawArrays) X(glDrawBuffers) X(glDrawElementsBaseVertex) X(glEnable)                              \
  X(glEnableVertexAttribArray) X(glFenceSync) X(glFinish) X(glFlush) X(glFramebufferRenderbuffer)                    \
  X(glFramebufferTexture2D) X(glFrontFace) X(glGenBuffers) X(glGenFramebuffers) X(glGenRenderbuffers)                \
  X(glGenSamplers) X(glGenTextures) X(glGenVertexArrays) X(glGetActiveAttrib) X(glGetActiveUniform)                  \
  X(glGetActiveUniformsiv) X(glGetAttribLocation) X(glGetError) X(glGetFloatv) X(glGetIntegerv)                      \
  X(glGetProgramInfoLog) X(glGetProgramiv) X(glGetShaderInfoLog) X(glGetShaderiv) X(glGetString) X(glGetStringi)     \
  X(glGetUniformBlockIndex) X(glGetUniformLocation) X(glLinkProgram) X(glMapBufferRange) X(glPixelStorei)            \
  X(glPolygonMode) X(glReadBuffer) X(glReadPixels) X(glRenderbufferStorageMultisample) X(glSamplerParameterf)        \
  X(glSamplerParameteri) X(glScissor) X(glShaderSource) X(glStencilFunc) X(glStencilMask) X(glStencilOp)             \
  X(glTexImage2D) X(glTexParameteri) X(glTexSubImage2D) X(glUniform1fv) X(glUniform1i) X(glUniform1iv)               \
  X(glUniform2f) X(glUniform2fv) X(glUniform2iv) X(glUniform3fv) X(glUniform3iv) X(glUniform4fv) X(glUniform4iv)     \
  X(glUniformBlockBinding) X(glUniformMatrix2fv) X(glUniformMatrix2x3fv) X(glUniformMatrix2x4fv)                     \
  X(glUniformMatrix3fv) X(glUniformMatrix3x2fv) X(glUniformMatrix3x4fv) X(glUniformMatrix4fv)                        \
  X(glUniformMatrix4x2fv) X(glUniformMatrix4x3fv) X(glUnmapBuffer) X(glUseProgram) X(glVertexAttribIPointer)         \
  X(glVertexAttribPointer) X(glViewport)

#define LAZY_CURL_FUNCTIONS(X)                                                                                        \
  X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform) X(curl_easy_setopt)              \
  X(curl_easy_strerror) X(curl_free) X(curl_global_init) X(curl_slist_append) X(curl_slist_free_all) X(curl_url)     \
  X(curl_url_cleanup) X(curl_url_get) X(curl_url_set)

#define LAZY_ZIP_FUNCTIONS(X)                                                                                         \
  X(zip_close) X(zip_fclose) X(zip_file_get_external_attributes) X(zip_fopen_index) X(zip_fread)                     \
  X(zip_get_num_entries) X(zip_open) X(zip_stat_index) X(zip_stat_init)

namespace {

// The libraries by the index their stubs carry (their run-time names, as the
// linker records them).
constexpr int kLibraryCount = 5;
const char* const kLibraries[kLibraryCount] = {"libSDL2-2.0.so.0", "libEGL.so.1", "libOpenGL.so.0", "libcurl.so.4",
                                               "libzip.so.4"};

struct LazyLibraries {
  std::mutex mutex;
  void* handles[kLibraryCount] = {};
};
// Never destroyed: a thread may call in while the process exits.
LazyLibraries& g_lazy = *new LazyLibraries();

}  // namespace

// One function's record: the address its name jumps to, its library and
// its name. Laid out by the stubs below.
struct LazyFunction {
  void* target;
  long library;
  const char* name;
};

// Opens the record's library and finds its function; called by the shared
// stub with every argument register saved.
extern "C" __attribute__((used, visibility("hidden"))) void* Lazy_Resolve(LazyFunction* f) {
  std::lock_guard<std::mutex> lock(g_lazy.mutex);
  void*& handle = g_lazy.handles[f->library];
  const char* library = kLibraries[f->library];
  if (!handle) handle = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
  void* found = handle ? dlsym(handle, f->name) : nullptr;
  if (!found) {
    const char* why = dlerror();
    // (a failure of the standard streams has nowhere left to be said)
    (void)std::fprintf(stderr, "Cannot load %s from %s: %s\n", f->name, library, why ? why : "not found");
    (void)std::fflush(stderr);
    std::_Exit(127);
  }
  __atomic_store_n(&f->target, found, __ATOMIC_RELEASE);
  return found;
}

// The shared stub: keeps the six integer argument registers, %rax (the
// vector-register count of a variadic call) and %xmm0-7, resolves the
// record in %r11 and jumps to the function found.
asm(R"(
  .text
  .p2align 4
  .type lazy_resolve_stub,@function
lazy_resolve_stub:
  push %rbp
  mov %rsp, %rbp
  push %rdi
  push %rsi
  push %rdx
  push %rcx
  push %r8
  push %r9
  push %rax
  sub $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  mov %r11, %rdi
  call Lazy_Resolve
  mov %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  add $136, %rsp
  pop %rax
  pop %r9
  pop %r8
  pop %rcx
  pop %rdx
  pop %rsi
  pop %rdi
  pop %rbp
  jmp *%r11
  .size lazy_resolve_stub, .-lazy_resolve_stub
)");

// One function: its record, its name (a hidden jump through the record) and
// its first-call stub.
#define LAZY_FUNCTION(library, name)                                            \
  asm("  .data\n"                                                               \
      "  .p2align 3\n"                                                          \
      "lazy_record_" #name ":\n"                                                \
      "  .quad lazy_first_" #name "\n"                                          \
      "  .quad " #library "\n"                                                  \
      "  .quad lazy_name_" #name "\n"                                           \
      "  .section .rodata\n"                                                    \
      "lazy_name_" #name ":\n"                                                  \
      "  .asciz \"" #name "\"\n"                                                \
      "  .text\n"                                                               \
      "  .globl " #name "\n"                                                    \
      "  .hidden " #name "\n"                                                   \
      "  .type " #name ",@function\n"                                           \
      #name ":\n"                                                               \
      "  jmp *lazy_record_" #name "(%rip)\n"                                    \
      "  .size " #name ", .-" #name "\n"                                        \
      "lazy_first_" #name ":\n"                                                 \
      "  lea lazy_record_" #name "(%rip), %r11\n"                               \
      "  jmp lazy_resolve_stub\n");

#define LAZY_SDL(name) LAZY_FUNCTION(0, name)
#define LAZY_EGL(name) LAZY_FUNCTION(1, name)
#define LAZY_GL(name) LAZY_FUNCTION(2, name)
#define LAZY_CURL(name) LAZY_FUNCTION(3, name)
#define LAZY_ZIP(name) LAZY_FUNCTION(4, name)
LAZY_SDL_FUNCTIONS(LAZY_SDL)
LAZY_EGL_FUNCTIONS(LAZY_EGL)
LAZY_GL_FUNCTIONS(LAZY_GL)
LAZY_CURL_FUNCTIONS(LAZY_CURL)
LAZY_ZIP_FUNCTIONS(LAZY_ZIP)
