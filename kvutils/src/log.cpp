/*
 * Holds easylogging++'s global storage, which a program must define exactly once.
 */
#include "kvutils/log.h"

INITIALIZE_EASYLOGGINGPP

namespace kvutils::log {

el::Logger* logger() {
  static el::Logger* const instance = el::Loggers::getLogger(logger_id, true);
  return instance;
}

}  // namespace kvutils::log
