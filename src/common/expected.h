#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace mirvale {

// The reason an operation failed, as a text to show or log.
struct Error
{
    QString message;
};

// The result of an operation that can fail: either its value or the reason. A caller must look
// at it before taking the value, so a failed query is never read as "no rows".
template <typename T, typename E = Error> class [[nodiscard]] Expected
{
public:
    Expected(const T &value) : m_state(std::in_place_index<0>, value) {}
    Expected(T &&value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(const E &error) : m_state(std::in_place_index<1>, error) {}
    Expected(E &&error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    // The value, or `fallback` where the failure has been dealt with already.
    T valueOr(T fallback) const { return hasValue() ? value() : std::move(fallback); }

    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

} // namespace mirvale
