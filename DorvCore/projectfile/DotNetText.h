#pragma once
// The text rules live in util/; this name stays for code that includes it from here.
#include "DorvCore/util/DotNetText.h"
