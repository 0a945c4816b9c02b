#ifndef KELVO_HOST_SETTINGS_COMMAND_H
#define KELVO_HOST_SETTINGS_COMMAND_H

// loader-host settings FILE...: prints each driver-settings file's
// parameter tree as JSON, or its failure; the exit status is 1 when any
// file failed.
int command_settings(int argc, char** argv);

#endif
