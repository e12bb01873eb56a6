// ZUB (main loop): the one loop that asks the navigator for the next request
// and hands it to the module that owns it.
#ifndef ZUB_SHELL_ZUB_LOOP_H
#define ZUB_SHELL_ZUB_LOOP_H

// Runs until the user leaves the root sub-menu or a program item is to run.
void MainLoop();

#endif  // ZUB_SHELL_ZUB_LOOP_H
