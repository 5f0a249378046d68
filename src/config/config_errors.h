#pragma once
// The configuration's failures: each is a type of its own and carries no text.

#include <exception>

class ConfigFileMissingError : public std::exception {
public:
    const char *what() const noexcept override { return "ConfigFileMissingError"; }
};

class ConfigFileEmptyError : public std::exception {
public:
    const char *what() const noexcept override { return "ConfigFileEmptyError"; }
};

class ConfigNotLoadedError : public std::exception {
public:
    const char *what() const noexcept override { return "ConfigNotLoadedError"; }
};
