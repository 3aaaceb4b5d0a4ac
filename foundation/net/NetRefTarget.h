#pragma once
// The reference-counted owner of a socket's event handlers.

class TNetRefTarget {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  ~TNetRefTarget() = default;
};
