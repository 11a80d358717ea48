#include "bridge_deadline.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <charconv>
#include <optional>
#include <string_view>

namespace quorin::desktop::bridge {

struct ConnectionDeadlines::Connection {
  int fd;
  unsigned long inode;
  ConnectionDeadlines* owner;
  std::optional<Clock::time_point> deadline;  // guarded by owner->mutex_
};

namespace {

thread_local std::shared_ptr<void> t_connection;

std::optional<unsigned long> socket_inode(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return static_cast<unsigned long>(st.st_ino);
}

int port_of(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return -1;
}

// A connection accepted on `port`: a socket of ours at that port with a peer (the listening socket
// has none).
bool is_accepted_on(int fd, int port) {
  sockaddr_storage local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 && port_of(local) == port &&
         ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0;
}

}  // namespace

// Hands each connection to the pool together with its deadline. The server calls enqueue on its
// listening thread right after each accept, so the one accepted socket not yet known is this
// connection's.
class ConnectionDeadlines::Queue final : public httplib::TaskQueue {
 public:
  Queue(ConnectionDeadlines& owner, std::size_t threads) : owner_(owner), pool_(threads) {}

  void enqueue(std::function<void()> fn) override {
    pool_.enqueue([this, connection = owner_.adopt_new_socket(), fn = std::move(fn)] {
      t_connection = connection;
      fn();
      t_connection.reset();
      if (connection) owner_.forget(connection);
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  ConnectionDeadlines& owner_;
  httplib::ThreadPool pool_;
};

ConnectionDeadlines::ConnectionDeadlines(std::chrono::milliseconds limit, int port)
    : limit_(limit), port_(port), watchdog_([this] { watch(); }) {}

ConnectionDeadlines::~ConnectionDeadlines() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  watchdog_.join();
}

httplib::TaskQueue* ConnectionDeadlines::make_task_queue(std::size_t threads) { return new Queue(*this, threads); }

std::shared_ptr<ConnectionDeadlines::Connection> ConnectionDeadlines::adopt_new_socket() {
  std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir("/proc/self/fd"), &::closedir);
  if (!fds) return nullptr;
  std::lock_guard lock(mutex_);
  while (const dirent* entry = ::readdir(fds.get())) {
    const std::string_view name = entry->d_name;
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    const auto inode = socket_inode(fd);
    if (!inode || by_inode_.contains(*inode) || !is_accepted_on(fd, port_)) continue;
    auto connection = std::make_shared<Connection>(Connection{fd, *inode, this, Clock::now() + limit_});
    by_inode_.emplace(*inode, connection);
    return connection;
  }
  return nullptr;
}

void ConnectionDeadlines::forget(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  by_inode_.erase(connection->inode);
}

void ConnectionDeadlines::request_arrived() {
  auto* connection = static_cast<Connection*>(t_connection.get());
  if (!connection) return;
  std::lock_guard lock(connection->owner->mutex_);
  connection->deadline.reset();
}

void ConnectionDeadlines::request_answered() {
  auto* connection = static_cast<Connection*>(t_connection.get());
  if (!connection) return;
  std::lock_guard lock(connection->owner->mutex_);
  connection->deadline = Clock::now() + connection->owner->limit_;
}

void ConnectionDeadlines::read_no_more() {
  auto* connection = static_cast<Connection*>(t_connection.get());
  if (!connection) return;
  std::lock_guard lock(connection->owner->mutex_);
  connection->deadline.reset();
  ::shutdown(connection->fd, SHUT_RD);
}

int ConnectionDeadlines::current_socket() {
  const auto* connection = static_cast<Connection*>(t_connection.get());
  return connection ? connection->fd : -1;
}

void ConnectionDeadlines::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(100));
    const auto now = Clock::now();
    for (auto& [inode, connection] : by_inode_) {
      if (!connection->deadline || *connection->deadline > now) continue;
      connection->deadline.reset();
      // Shutting the reading side ends the server's wait with end of input; an answer being
      // written still goes out. The socket is checked to be the same one, not a later one that
      // took its number.
      if (socket_inode(connection->fd) == inode) ::shutdown(connection->fd, SHUT_RD);
    }
  }
}

}  // namespace quorin::desktop::bridge
