// Callback objects: how the engine stores a function to be called later (tasks, hooks, listeners).
#pragma once

#include <memory>

// A callback taking one argument by reference.
template <class Arg>
class CCallbackFunctor {
public:
    virtual std::unique_ptr<CCallbackFunctor> Clone() const = 0;
    virtual void Invoke(Arg& arg) = 0;
    // Holders free functors through this base.
    virtual ~CCallbackFunctor() = default;
};

// The functor that calls a plain function.
template <class Arg>
class CFunctionCallback final : public CCallbackFunctor<Arg> {
public:
    using Function = void (*)(Arg&);

    explicit CFunctionCallback(Function function) : m_function(function) {}

    std::unique_ptr<CCallbackFunctor<Arg>> Clone() const override {
        return std::make_unique<CFunctionCallback>(m_function);
    }
    void Invoke(Arg& arg) override {
        if (m_function)
            m_function(arg);
    }

private:
    Function m_function;
};

// Owns at most one functor, always a clone of the one it was given; an empty holder does nothing.
template <class Arg>
class CCallback {
public:
    CCallback() = default;
    CCallback(const CCallbackFunctor<Arg>& functor) : m_functor(functor.Clone()) {}
    // Shorthand for a holder of a CFunctionCallback.
    CCallback(typename CFunctionCallback<Arg>::Function function)
        : m_functor(function ? CFunctionCallback<Arg>(function).Clone() : nullptr) {}
    CCallback(const CCallback& other) : m_functor(other.m_functor ? other.m_functor->Clone() : nullptr) {}

    CCallback& operator=(const CCallback& other) {
        if (this == &other)
            return *this;
        m_functor = other.m_functor ? other.m_functor->Clone() : nullptr;
        return *this;
    }

    void Invoke(Arg& arg) const {
        if (m_functor)
            m_functor->Invoke(arg);
    }
    bool IsSet() const { return m_functor != nullptr; }

private:
    std::unique_ptr<CCallbackFunctor<Arg>> m_functor;
};
