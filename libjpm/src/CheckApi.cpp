// SPDX-License-Identifier: MIT
// jpm_check and jpm_check_document: the checker's problems as C records the
// caller frees.
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Handle.h"
#include "InputBytes.h"
#include "InputProblem.h"
#include "structure/Check.h"
#include "structure/MappedFile.h"

namespace {

// What a jpm_check_result points to.
struct CheckStorage {
    // Owns the text that `records` points into, so the two vectors must live and die together.
    std::vector<jpm::structure::Problem> problems;
    std::vector<jpm_problem> records;
};

// Fills `result` from the checker's reading of the whole file.
int CheckBytes(std::span<const uint8_t> bytes, jpm_check_result* result) {
    auto document = jpm::structure::Check(bytes);
    // Asked before the move below empties the document's problem list.
    const bool valid = document.Valid();
    auto storage = std::make_unique<CheckStorage>();
    storage->problems = std::move(document.problems);
    // Each record borrows its c_str pointers from storage->problems, so the loop must go by
    // reference and that vector must stay unchanged until the caller frees the result.
    for (const auto& problem : storage->problems)
        storage->records.push_back(jpm_problem{problem.message.c_str(), problem.page, problem.layoutObject,
                                               problem.object, problem.boxType.c_str(), problem.offset,
                                               problem.warning ? 1 : 0});
    // The result is filled only once the allocations above are done; if one throws, the caller
    // keeps the zeroed result.
    result->valid = valid ? 1 : 0;
    result->page_count = static_cast<uint32_t>(document.pages.size());
    result->problem_count = storage->records.size();
    result->problems = storage->records.data();
    // Ownership passes to the caller here, and jpm_check_free takes it back through `owner`.
    result->owner = storage.release();
    // The status says that the check ran, not that the file passed: a damaged file gives JPM_OK
    // with `valid` 0.
    return JPM_OK;
}

}  // namespace

extern "C" {

// With no document to hold an error, the words go to the thread's own error text. Past the
// argument test the result is zeroed, so it can go to jpm_check_free even after a failure.
jpm_status jpm_check(const char* path, jpm_check_result* result) {
    libjpm::ThreadError().clear();
    if (!path || !result) {
        libjpm::ThreadError() = libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT);
        return JPM_ERR_BAD_ARGUMENT;
    }
    *result = jpm_check_result{};
    try {
        // A file that is no JPM file at all, or cut short before its first
        // boxes end, gets the words every command gives it; one damaged
        // further in is checked.
        if (const auto problem = libjpm::InputProblem(path)) {
            libjpm::ThreadError() = problem->message;
            return libjpm::PublicStatus(problem->status);
        }
        std::unique_ptr<jpm::structure::MappedFile> mapped;
        try {
            mapped = std::make_unique<jpm::structure::MappedFile>(path);
        } catch (const std::runtime_error& error) {
            libjpm::ThreadError() = error.what();
            return JPM_ERR_CANNOT_OPEN;
        }
        return libjpm::PublicStatus(CheckBytes(mapped->bytes(), result));
    } catch (const std::bad_alloc&) {
        libjpm::ThreadError() = libjpm::StatusWords(JPM_ERR_NO_MEMORY);
        return JPM_ERR_NO_MEMORY;
    }
}

// Errors go to the document's lastError instead of the thread's. A null document has nowhere to
// keep words, so the status alone reports it.
jpm_status jpm_check_document(jpm_document* document, jpm_check_result* result) {
    if (!document || !result) {
        if (document) document->lastError = libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT);
        return JPM_ERR_BAD_ARGUMENT;
    }
    *result = jpm_check_result{};
    document->lastError.clear();
    try {
        // A named local, so that it lasts through both the reading of the input and the check.
        const libjpm::BoundSettings bound(*document->settings);
        const auto input = libjpm::InputBytes::Of(*document);
        if (!input) {
            document->lastError = input.error().message;
            return libjpm::PublicStatus(input.error().status);
        }
        return libjpm::PublicStatus(CheckBytes(input->bytes(), result));
    } catch (const std::bad_alloc&) {
        document->lastError = libjpm::StatusWords(JPM_ERR_NO_MEMORY);
        return JPM_ERR_NO_MEMORY;
    }
}

void jpm_check_free(jpm_check_result* result) {
    if (!result) return;
    // `owner` is untyped, so the cast must name the type CheckBytes allocated. A zeroed result
    // deletes null, which does nothing, and the reset below makes a second call on the same struct
    // do the same.
    delete static_cast<CheckStorage*>(result->owner);
    *result = jpm_check_result{};
}

}  // extern "C"
