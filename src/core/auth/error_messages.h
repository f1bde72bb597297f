#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace quiverly
{

// The one mapping from any failure to a short message for the user: the server's own `message`
// (or `error`) text when it sent one, else a fixed text chosen by status or by kind of failure.
QString getUserFriendlyErrorMessage(const std::exception_ptr& error);

// The HTTP status of a failure that carries an answer; absent for every other failure.
std::optional<int> httpStatusOf(const std::exception_ptr& error);

} // namespace quiverly
