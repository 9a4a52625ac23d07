// Header only.
// The kinds of failure the user can meet, and the causes a system names,
// one kind each. Each HTTP client and each OS maps its own codes to these,
// so that one failure reads the same everywhere. The comment of a kind
// names the details that fill the blanks of its text, in order; its text
// is in failure.cc, the one table of them.

#ifndef ERRORS_FAILURE_KINDS_H_
#define ERRORS_FAILURE_KINDS_H_

namespace errors {

enum class Failure {
  NONE,
  // Reading the clipboard
  CLIPBOARD_NO_PROGRAM,
  CLIPBOARD_NO_DESKTOP,
  CLIPBOARD_NOT_FOUND,         // the programs looked for
  CLIPBOARD_NOT_STARTED,       // program, cause
  CLIPBOARD_TIMED_OUT,         // program, duration
  CLIPBOARD_PROGRAM_FAILED,    // program, exit status
  CLIPBOARD_PROGRAM_KILLED,    // program, signal
  CLIPBOARD_TOO_LARGE,         // amount
  CLIPBOARD_BUSY,
  CLIPBOARD_SYSTEM,            // cause
  // Downloading
  NETWORK_INIT,                // cause
  NETWORK_SETUP,               // cause
  CA_FILE_UNREADABLE,          // cause
  ADDRESS_INVALID,             // address
  ADDRESS_UNSUPPORTED,         // address
  REDIRECT_UNSUPPORTED,        // address
  REDIRECT_INVALID,            // address
  TOO_MANY_REDIRECTS,          // limit, address
  NAME_NOT_RESOLVED,           // host
  PROXY_NOT_RESOLVED,          // cause
  CANNOT_CONNECT,              // host, port
  CONNECT_TIMEOUT,             // host
  IDLE_TIMEOUT,                // duration, host
  DEADLINE_PASSED,             // duration, host
  INTERRUPTED,                 // host: the connection broke
  EMPTY_REPLY,                 // host: closed without a byte
  UNRECOGNISED,                // host: not a valid HTTP response
  HEADER_TOO_LARGE,            // host
  INCOMPLETE,                  // host: closed before the body's end
  BODY_TOO_LARGE,              // amount
  DOWNLOAD_OUT_OF_MEMORY,
  CERTIFICATE_REFUSED,         // why (a CERTIFICATE_ kind), host
  TLS_FAILED,                  // cause or host
  DOWNLOAD_FAILED,             // cause
  // Why a certificate was refused
  CERTIFICATE_UNTRUSTED_ISSUER,
  CERTIFICATE_WRONG_HOST,
  CERTIFICATE_OUT_OF_DATE,
  CERTIFICATE_REVOKED,
  CERTIFICATE_INVALID,
  // The page
  STATUS_NOT_OK,               // status
  TITLE_NOT_FOUND,             // selector
  BODY_NOT_FOUND,              // selector
  NOT_CONVERTIBLE,             // the converter's reason
  PAGE_TOO_LARGE,
  MEMORY_EXHAUSTED,
  // Reading the converter's input
  INPUT_IS_FOLDER,             // name
  INPUT_NOT_FILE_OR_PIPE,      // name
  INPUT_TOO_LARGE,             // name
  INPUT_OVER_LIMIT,            // name, amount: more than the reader takes
  READ_FAILED,                 // name, cause
  // Saving the file
  TARGET_READ_ONLY,            // name
  TARGET_NOT_REGULAR,          // name: a FIFO, a device, a socket
  FILE_NAME_TOO_LONG,          // name
  NO_NAME_TAKEN,               // name
  WRITE_FAILED,                // name, cause
  NAME_RESERVED,               // name
  NAME_DOTS,
  NAME_SLASH,
  NAME_NUL,
  // The file browser
  BROWSER_MISSING,             // program
  BROWSER_PACKAGE_MISSING,     // program, package
  BROWSER_FAILED,              // cause
  BROWSER_NO_FOLDER,
  // Causes a system names
  NO_PERMISSION,
  DISK_FULL,
  QUOTA_EXCEEDED,
  READ_ONLY_FILE_SYSTEM,
  FOLDER_IN_THE_WAY,
  NAME_TOO_LONG,
  NOT_FOUND,
  NOT_A_FOLDER,
  FILE_TOO_BIG,
  BUSY,
  IO_ERROR,
  UNKNOWN_ERROR,
  ERROR_CODE,                  // number
};

}  // namespace errors

#endif  // ERRORS_FAILURE_KINDS_H_
