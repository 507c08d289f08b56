#pragma once

namespace mirvale {

// A visitor made of lambdas, one per alternative of a std::variant:
//   std::visit(Overloaded{[](const A &a) { ... }, [](const B &b) { ... }, [](const auto &) {}}, v);
template <class... Handlers> struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace mirvale
