// A library a user preloads into the application: its constructor appends a
// line to the file PRELOAD_MARKER_FILE names, so a test can tell whether its
// code ran in the process.

#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void mark_loaded(void) {
  const char* path = getenv("PRELOAD_MARKER_FILE");
  if (path == NULL) return;
  FILE* file = fopen(path, "a");
  if (file == NULL) return;
  fputs("constructor ran\n", file);
  fclose(file);
}
