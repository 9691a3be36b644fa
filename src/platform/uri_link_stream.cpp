#include "platform/uri_link_stream.h"
