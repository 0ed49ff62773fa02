/* A host built by a project of its own that finds the package as its build
 * system finds any library, and links the bridge. */
#include <stdio.h>

#include "linked_checks.h"

static void say(const char* text) { fputs(text, stdout); }

int main(void) { return linked_checks(say) == 0 ? 0 : 1; }
