#pragma once
// Checks written JSON with an independent parser: python3's json module reads the text and lists the keys
// of one object of it in document order.
#include "core/ProcessRun.h"

#include <sstream>
#include <string>
#include <vector>

namespace dorv::test {

// The keys of the object at `path` (a Python subscript chain such as `["Buses"][0]`, empty for the root)
// as python3 reads `text`; throws when python3 cannot parse it.
inline std::vector<std::string> pythonKeys(const std::string &text, const std::string &path = "") {
    const char *script = "import json, sys\n"
                         "document = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                         "node = eval('document' + sys.argv[1])\n"
                         "sys.stdout.write('\\n'.join(node.keys()))\n";
    auto result = runProcess({"python3", "-c", script, path}, text);
    if (result.exitCode != 0)
        throw std::runtime_error("python3 could not read the JSON: " + result.err);
    std::vector<std::string> keys;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        keys.push_back(line);
    return keys;
}

} // namespace dorv::test
