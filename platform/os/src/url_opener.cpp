#include "os/url_opener.h"

#include "os/child_process.h"

namespace os {

bool open_url(const std::string& url, std::string* error, const std::string& opener) {
  if (url.empty() || url[0] == '-') {  // would read as an option of the opener
    if (error) *error = "not an address: " + url;
    return false;
  }
  const child_result r = run_child({opener, url}, false);
  if (!r.started) {
    if (error) *error = r.error;
    return false;
  }
  if (r.exit_code != 0) {
    if (error) *error = opener + " exited with status " + std::to_string(r.exit_code);
    return false;
  }
  return true;
}

}  // namespace os
