// A link file that reaches the shell past the include paths.
#include "../shell/logView.h"
