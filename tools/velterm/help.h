// velterm's help: the general page, the page of run, and one command's page
// from the command table, on standard output.
#pragma once

#include <string>

namespace velterm {

void printGeneralHelp();
void printRunHelp();

// The page of a command of the table, run or help; false for no such command.
bool printCommandHelp(const std::string& name);

}  // namespace velterm
