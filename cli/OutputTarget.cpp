#include "OutputTarget.h"

#include "OutputNames.h"

namespace cli {

OutputTarget::OutputTarget(const std::string& name) {
    if (name != kStandardOutput) file_.emplace(name);
}

void OutputTarget::Commit() {
    if (file_) file_->Commit();
}

}  // namespace cli
