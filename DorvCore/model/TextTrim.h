#pragma once
// The text helpers live in util/; this name stays for code that includes it from here.
#include "DorvCore/util/TextTrim.h"
