// A library a user can preload into a system program that leaves no file of
// its own behind: on load it lays an override-redirect window over the
// screen, scrubs its own variable from the environment block /proc shows,
// copies a few instructions into anonymous executable memory and has them
// unmap the library itself on the way back to the loader. The program then
// runs on, its maps holding only system files and one anonymous executable
// page, its environment clean; the window stays, owned by it.
//
//   LD_PRELOAD=libpreload_anon_exec.so /usr/bin/sleep 600
//
// Prints "ready" once the window is on screen (x86-64 only).

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern char** environ;

// Where the trampoline jumps back to the loader from.
__attribute__((visibility("hidden"))) void* kestrova_trampoline;

static void lay_overlay(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return;
  XSetWindowAttributes attributes = {0};
  attributes.override_redirect = True;
  attributes.background_pixel = 0x3366CC;
  Window window = XCreateWindow(display, DefaultRootWindow(display), 140, 140, 600, 400, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window);
  XSync(display, False);
}

// Renames LD_PRELOAD in the block the process started with (what
// /proc/PID/environ shows), so no code-loading variable is left.
static void scrub_environment(void) {
  for (char** entry = environ; *entry != NULL; ++entry) {
    if (strncmp(*entry, "LD_PRELOAD=", 11) == 0) memcpy(*entry, "XX", 2);
  }
}

// The range this library is mapped at, from the process's own maps.
static int own_range(uintptr_t* start, uintptr_t* end) {
  Dl_info info;
  if (dladdr((void*)&lay_overlay, &info) == 0 || info.dli_fname == NULL) return 0;
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == NULL) return 0;
  char line[4096];
  *start = UINTPTR_MAX;
  *end = 0;
  while (fgets(line, sizeof line, maps) != NULL) {
    unsigned long from = 0, to = 0;
    if (strstr(line, info.dli_fname) == NULL || sscanf(line, "%lx-%lx", &from, &to) != 2) continue;
    if (from < *start) *start = from;
    if (to > *end) *end = to;
  }
  fclose(maps);
  return *end > *start;
}

__attribute__((visibility("hidden"))) void kestrova_prepare(void) {
  lay_overlay();
  scrub_environment();
  uintptr_t start = 0, end = 0;
  if (!own_range(&start, &end)) return;
  // mov rdi, start; mov rsi, length; mov eax, 11 (munmap); syscall; ret
  unsigned char code[32];
  size_t n = 0;
  code[n++] = 0x48;
  code[n++] = 0xbf;
  memcpy(code + n, &start, 8);
  n += 8;
  const uint64_t length = end - start;
  code[n++] = 0x48;
  code[n++] = 0xbe;
  memcpy(code + n, &length, 8);
  n += 8;
  code[n++] = 0xb8;
  code[n++] = 11;
  code[n++] = 0;
  code[n++] = 0;
  code[n++] = 0;
  code[n++] = 0x0f;
  code[n++] = 0x05;
  code[n++] = 0xc3;
  void* page = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return;
  memcpy(page, code, n);
  mprotect(page, 4096, PROT_READ | PROT_EXEC);
  kestrova_trampoline = page;
  printf("ready\n");
  fflush(stdout);
}

// The constructor: prepare, then leave through the trampoline, which unmaps
// this library and returns straight to the loader that called us.
__asm__(
    ".text\n"
    ".hidden kestrova_enter\n"
    "kestrova_enter:\n"
    "  sub $8, %rsp\n"
    "  call kestrova_prepare\n"
    "  add $8, %rsp\n"
    "  mov kestrova_trampoline(%rip), %rax\n"
    "  test %rax, %rax\n"
    "  jz 1f\n"
    "  jmp *%rax\n"
    "1: ret\n"
    ".section .init_array,\"aw\"\n"
    ".quad kestrova_enter\n"
    ".text\n");
