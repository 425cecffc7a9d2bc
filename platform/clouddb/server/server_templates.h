// Private to platform/clouddb.
// The shipped server configuration templates (config/*.conf.in), built into the program so that
// provisioning needs no file beside it. Placeholders read {{NAME}}.
#pragma once

namespace morvelle::server_templates {

extern const char* const kServer;  ///< nats-server.conf.in
extern const char* const kDevice;  ///< device-permissions.conf.in: one device's entry
extern const char* const kAdmin;   ///< admin-permissions.conf.in: one administrator's entry
/// enrolment-permissions.conf.in: one pending enrolment's entry
extern const char* const kEnrolment;

}  // namespace morvelle::server_templates
