// kxUploadSingleton<T>: the engine's process-wide objects, made on first use
// and never destroyed. The engine's workers are stopped and joined when the
// process exits (exit() or a return from main).
#ifndef SENDCORE_KX_UPLOAD_SINGLETON_H_
#define SENDCORE_KX_UPLOAD_SINGLETON_H_

template <class T>
class kxUploadSingleton {
 public:
  // Any thread.
  static T* sharedInstance();
};

#endif  // SENDCORE_KX_UPLOAD_SINGLETON_H_
