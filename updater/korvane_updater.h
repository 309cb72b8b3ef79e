#pragma once
// The exports of the native update library (C calling convention).

#ifdef __cplusplus
extern "C" {
#endif

// Handles the lifecycle switches the update framework starts the program
// with; may end the process with exit code 0. Call once, first thing.
void korvane_update_bootstrap(void);

// One NUL-terminated UTF-8 JSON request in (or null), one NUL-terminated
// UTF-8 JSON response out, never null; release it with korvane_update_free.
char* korvane_update_call(const char* request);

// Releases a response of korvane_update_call; null does nothing.
void korvane_update_free(char* response);

#ifdef __cplusplus
}
#endif
