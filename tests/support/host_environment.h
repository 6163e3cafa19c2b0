// The host's environment as tests change it: variables, the working
// directory and locales made for the test.
#ifndef KV_TESTS_HOST_ENVIRONMENT_H
#define KV_TESTS_HOST_ENVIRONMENT_H

#include <optional>
#include <string>

#include "temp_dir.h"

namespace kvtest {

// Sets (or, with nullopt, unsets) an environment variable until destruction.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable();

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Makes dir the working directory until destruction.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& dir);
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory();

private:
    std::string saved_;
};

// A locale compiled with localedef into a scratch directory, which is put on
// LOCPATH until destruction; named "<source>.UTF-8". The byte order is the
// target's when for_target is set (the test program reads it), else the
// build machine's (programs the test runs read it). ok() is false when no
// locale could be made (no localedef or no locale sources); why() then says
// what localedef said and how it ended.
class GeneratedLocale {
public:
    GeneratedLocale(const std::string& source, bool for_target);
    GeneratedLocale(const GeneratedLocale&) = delete;
    GeneratedLocale& operator=(const GeneratedLocale&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const std::string& why() const { return why_; }

private:
    TempDir dir_;
    std::string name_;
    bool ok_ = false;
    std::string why_;
    ScopedVariable locpath_;
};

}  // namespace kvtest

#endif
