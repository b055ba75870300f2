#pragma once

// The toolkit's platform names in one include.
#include "application.h"
#include "file_name.h"
#include "file_stream.h"
#include "form.h"
#include "form_description.h"
#include "memo.h"
#include "notify_event.h"
#include "open_dialog.h"
#include "timer.h"
#include "toolkit_errors.h"
