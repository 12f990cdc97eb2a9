// The failure kinds that travel as exceptions through the system. Every one is
// a std::runtime_error whose what() is the message that logs and answers show.
#pragma once

#include <stdexcept>
#include <string>

namespace hox {

class EError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A stream ended before a field was complete, or a length in the data is impossible.
class EReadError : public EError {
  public:
    using EError::EError;
};

// A text or field holds no valid value of the wanted kind (number, date, time).
class EConvertError : public EError {
  public:
    using EError::EError;
};

// The file layer failed: open, create, write, directory creation.
class EInOutError : public EError {
  public:
    using EError::EError;
};

// A count or index outside its allowed range.
class ERangeError : public EError {
  public:
    using EError::EError;
};

// The message of an ERangeError for item i of a list, with the list's count
// when the caller gives it.
inline std::string ListIndexError(int i) {
    return "List index out of bounds (" + std::to_string(i) + ")";
}
inline std::string ListIndexError(int i, size_t count) {
    return ListIndexError(i) + ", count " + std::to_string(count);
}

// A JSON value of the wrong kind was asked for (object, array, number, integer).
class EJsonTypeError : public EError {
  public:
    using EError::EError;
};

}  // namespace hox
