// The development head's protocol 6: acknowledgements, device IDs, device
// threads, unasked packets, profiles, and its crash on malformed writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server.h"

namespace orgb_server {

// Head closes a connection that declares more.
constexpr uint32_t kHeadMaxPayload = 8u << 20;

// One complete request on a head connection; false drops the connection.
bool handle_head(const std::shared_ptr<Connection>& c, uint32_t device, uint32_t id, const Bytes& payload);

// The ACK of a request, sent only to a connection at protocol 6.
void send_ack(Connection& c, uint32_t device, uint32_t id, uint32_t status);
void send_to_protocol6(uint32_t device, uint32_t id, const Bytes& payload);
void send_to_all(uint32_t id, const Bytes& payload);
// SIGNALUPDATE's payload for a change of `d`.
Bytes signal_update(const Device& d, uint32_t reason);
// The device with that ID; null when no such device is served. Needs devices_mutex.
Device* device_by_id(uint32_t id);
// Head's crash: every connection dropped, no longer listening.
void crash();

// A colour or mode write, applied by the device's thread.
struct QueuedWrite {
    std::weak_ptr<Connection> writer;
    uint32_t device_field = 0, packet = 0;
    uint32_t target = 0;    // the device ID it reaches
    uint32_t protocol = 0;  // the writer's, for the mode layout
    Bytes payload;
};
void submit_write(QueuedWrite w);
// Until the device threads have stored every write handed to them (stuck ones aside).
void wait_for_device_writes();

// A rescan as head runs it; the requester gets its ACK amid the announcements.
void start_head_rescan(const std::shared_ptr<Connection>& requester, uint32_t device_field);
// LOAD_PROFILE: the profile managers are asked first, the ACK comes last.
void start_profile_load(const std::shared_ptr<Connection>& requester, uint32_t device_field, const std::string& name);
void save_profile(const std::string& name);
bool delete_profile(const std::string& name);
Bytes profile_list();
// Whether a connection gets 157 and 159 and must answer 159.
bool is_profile_manager(const Connection& c);

}  // namespace orgb_server
