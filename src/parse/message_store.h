#pragma once
// The message store's interface is import/run/message_store.h, beside the hand-over that
// writes to it. This header forwards to it for the includes that still name this path; the
// parser itself includes neither.
#include "import/run/message_store.h"
