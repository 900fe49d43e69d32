// The error box of the application's default error handling (ErrorReport.h).
#pragma once

#include "window/ErrorReport.h"

#include <memory>
#include <string>

class QMessageBox;

// The box for Message, not yet shown: stop icon, one OK button, modal,
// titled with the application title.
std::unique_ptr<QMessageBox> CreateErrorBox(const std::string &Message);

// Shows the box for Message and waits until it is closed.
void ShowErrorBox(const std::string &Message);
