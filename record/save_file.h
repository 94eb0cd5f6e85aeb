#pragma once

// The file primitive a load and a save are made of, with its test seam (systemCallFault) and the hold on
// requests to end the process: they live in platform/, for the history's files to share.

#include "platform/file.h"
#include "platform/process.h"
