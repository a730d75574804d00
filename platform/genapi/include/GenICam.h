// GenICam base types (strings, exceptions) and the GenApi node map interfaces.
#pragma once

#include "GenICam/GCException.h"
#include "GenICam/GCString.h"
#include "GenICam/GCTypes.h"
#include "GenApi/GenApi.h"
