// Everything the tests share, by concern: fixture documents and files
// (fixtures.h), running the executable (run_tool.h), its pictures
// (pictures.h), its list file (list_file_check.h) and its messages
// (messages.h); the one pseudo-random generator (rng.h).
#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H

#include "fixtures.h"
#include "list_file_check.h"
#include "messages.h"
#include "pictures.h"
#include "rng.h"
#include "run_tool.h"

#endif
