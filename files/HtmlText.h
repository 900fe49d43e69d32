// Text from outside (file names, Config.txt, what a results store holds)
// made safe to place in an HTML page: markup characters as entities,
// control bytes and bytes that are not UTF-8 as the replacement mark. One
// escaper for every page the bench writes, so that none forgets a case.
#pragma once

#include <string>

std::string Html(const std::string &Text);
