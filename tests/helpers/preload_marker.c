// A library a user preloads into the application, or names as a GTK module:
// its constructor appends a line to the file PRELOAD_MARKER_FILE names, so a
// test can tell whether its code ran in the process; as a GTK module it stays
// loaded.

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

// GTK keeps a module that has this entry point.
void gtk_module_init(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
}
