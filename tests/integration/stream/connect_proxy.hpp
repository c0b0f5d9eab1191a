// A plain HTTP proxy on 127.0.0.1 that tunnels with CONNECT and remembers every
// request head it was sent; or refuses every tunnel with a status of its choice.
#pragma once

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevanta::testing {

class connectProxy {
public:
    explicit connectProxy(int refuseWith = 0) : refuseWith_(refuseWith), acceptor_(ioc_) {
        using boost::asio::ip::tcp;
        const tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        acceptor_.non_blocking(false);
        accepting_ = std::thread([this] { acceptLoop(); });
    }
    ~connectProxy() {
        boost::system::error_code ignored;
        {
            std::scoped_lock lock(mutex_);
            stopping_ = true;
            for (const auto& s : sockets_) s->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        }
        // Wakes the blocked accept.
        boost::asio::ip::tcp::socket poke(ioc_);
        poke.connect({boost::asio::ip::address_v4::loopback(), port_}, ignored);
        accepting_.join();
        for (auto& t : tunnels_) t.join();
    }
    connectProxy(const connectProxy&) = delete;
    connectProxy& operator=(const connectProxy&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The request heads received, in order.
    std::vector<std::string> requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }

private:
    using socketPtr = std::shared_ptr<boost::asio::ip::tcp::socket>;

    void acceptLoop() {
        while (true) {
            auto client = std::make_shared<boost::asio::ip::tcp::socket>(ioc_);
            boost::system::error_code ec;
            acceptor_.accept(*client, ec);
            std::scoped_lock lock(mutex_);
            if (stopping_) return;
            if (ec) continue;
            sockets_.push_back(client);
            tunnels_.emplace_back([this, client] { serve(client); });
        }
    }

    void serve(const socketPtr& client) {
        namespace asio = boost::asio;
        using asio::ip::tcp;
        boost::system::error_code ec;
        std::string head;
        const std::size_t end = asio::read_until(*client, asio::dynamic_buffer(head), "\r\n\r\n", ec);
        if (ec) return;
        {
            std::scoped_lock lock(mutex_);
            requests_.push_back(head.substr(0, end));
        }
        if (refuseWith_ != 0) {
            const std::string answer = "HTTP/1.1 " + std::to_string(refuseWith_) + " Refused\r\nContent-Length: 0\r\n\r\n";
            asio::write(*client, asio::buffer(answer), ec);
            // Not close: the destructor may be shutting the same socket down, and only
            // reads of a socket may overlap. It closes when the proxy is destroyed.
            client->shutdown(tcp::socket::shutdown_both, ec);
            return;
        }
        // "CONNECT host:port HTTP/1.1"
        const std::string line = head.substr(0, head.find("\r\n"));
        const std::string target = line.substr(8, line.rfind(' ') - 8);
        const auto colon = target.rfind(':');
        auto upstream = std::make_shared<tcp::socket>(ioc_);
        tcp::resolver resolver(ioc_);
        asio::connect(*upstream, resolver.resolve(target.substr(0, colon), target.substr(colon + 1), ec), ec);
        if (ec) {
            asio::write(*client, asio::buffer(std::string("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")), ec);
            return;
        }
        {
            std::scoped_lock lock(mutex_);
            if (stopping_) return;
            sockets_.push_back(upstream);
        }
        asio::write(*client, asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
        if (head.size() > end) asio::write(*upstream, asio::buffer(head.substr(end)), ec);
        std::thread back([client, upstream] { pipe(upstream, client); });
        pipe(client, upstream);
        back.join();
    }

    static void pipe(const socketPtr& from, const socketPtr& to) {
        std::array<char, 16384> buffer{};
        boost::system::error_code ec;
        while (true) {
            const std::size_t n = from->read_some(boost::asio::buffer(buffer), ec);
            if (ec) break;
            boost::asio::write(*to, boost::asio::buffer(buffer.data(), n), ec);
            if (ec) break;
        }
        to->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        from->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }

    const int refuseWith_;
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
    std::vector<socketPtr> sockets_;
    std::vector<std::thread> tunnels_;
    std::thread accepting_;
};

}  // namespace brevanta::testing
