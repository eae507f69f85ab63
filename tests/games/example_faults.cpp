#include "example_faults.h"


#include "support/text_lines.h"

namespace {

// The heading of each kind of report the runner prints for a script
// error, a failed room creation code or shader, and a script that does not
// compile.
bool IsReportHeading(const std::string& line) {
  return line == "ERROR in" || line.rfind("FATAL ERROR in", 0) == 0 || line.rfind("COMPILATION ERROR in", 0) == 0;
}

// An error shown, said on the debug console: its text follows on the line
// (a report's heading on this line or the next is that report again).
bool IsErrorShown(const std::string& line) { return line.rfind("ERROR!!! ::", 0) == 0; }

// AddressSanitizer's, LeakSanitizer's and UndefinedBehaviorSanitizer's
// reports and summaries, and the undefined-behaviour check's one-line form.
bool IsSanitizerLine(const std::string& line) {
  return line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos;
}

}  // namespace

std::vector<std::string> ExampleRunFaults(const std::string& out, const std::string& err, bool endsWithError) {
  std::vector<std::string> faults;
  int reports = 0;
  for (const std::string* stream : {&out, &err}) {
    bool afterShown = false;
    for (const std::string& line : TextLines(*stream)) {
      const bool shown = IsErrorShown(line), heading = IsReportHeading(line);
      if (IsSanitizerLine(line)) faults.push_back(line);
      else if ((shown || (heading && !afterShown)) && (++reports > 1 || !endsWithError)) faults.push_back(line);
      afterShown = shown;
    }
  }
  return faults;
}
