/* A native library for the extension tests: functions of real and text
   arguments, a text result that lives in the library's own buffer, init and
   final counters, and the callbacks a library receives to raise async
   events. */
#include <stdio.h>
#include <string.h>

typedef void* (*PostEvent)(int map, int subtype);
typedef int (*CreateMap)(int n, ...);
typedef int (*PutReal)(int map, const char* key, double value);
typedef int (*PutString)(int map, const char* key, const char* value);

static PostEvent g_post;
static CreateMap g_create;
static PutReal g_putReal;
static PutString g_putString;
static int g_initCalls, g_finalCalls;
static char g_text[256];

double add3(double a, double b, double c) { return a + b + c; }

double sum16(double a, double b, double c, double d, double e, double f, double g, double h, double i, double j,
             double k, double l, double m, double n, double o, double p) {
  return a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p;
}

const char* greet(const char* name, double times) {
  snprintf(g_text, sizeof g_text, "hello %s x%d", name ? name : "(null)", (int)times);
  return g_text;
}

double text_length(const char* text) { return text ? (double)strlen(text) : -1.0; }

const char* no_text(void) { return NULL; }

/* A text result that is no readable memory. */
const char* unreadable_text(void) { return (const char*)16; }

/* A real result that leaves a number that is no address where a text result
   is read from (the register a pointer comes back in): what a game that
   describes this function's result as text reads. */
double real_leaving_no_address(void) {
  volatile double value = 2.5;
  const double result = value;
#if defined(__x86_64__)
  __asm__ volatile("movl $16, %%eax" ::: "rax");
#elif defined(__aarch64__)
  __asm__ volatile("mov x0, #16" ::: "x0");
#endif
  return result;
}

double ext_init(void) { return ++g_initCalls; }
double ext_final(void) { return ++g_finalCalls; }
double init_calls(void) { return g_initCalls; }
double final_calls(void) { return g_finalCalls; }

void RegisterCallbacks(void* post, void* create, void* putReal, void* putString) {
  g_post = (PostEvent)post;
  g_create = (CreateMap)create;
  g_putReal = (PutReal)putReal;
  g_putString = (PutString)putString;
}

double callbacks_registered(void) { return g_post && g_create && g_putReal && g_putString ? 1.0 : 0.0; }

/* Raises an async event of the given subtype with a map the library fills. */
double raise_event(double subtype) {
  if (!g_post) return 0.0;
  int map = g_create(2, "event_type", 0.0, "from_library", "value", 42.0, (const char*)0);
  g_putReal(map, "extra", 1.5);
  g_putString(map, "note", "text");
  g_post(map, (int)subtype);
  return 1.0;
}
