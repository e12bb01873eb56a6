/*
 * Defines the run options' starting values: no file name, default monitor, mouse on.
 */
#include "shell/screen/run_options.h"

char* zub_data_zub = nullptr;
MonitorEnum MonitorType = mo_default;
boolean MouseInstalled = yes;
