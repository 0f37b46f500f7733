-- Tables of the common file "zemtacom.db" added after its first version.
-- Every statement may run any number of times (IF NOT EXISTS): "zemtaadmin
-- create-db" runs this file after zemtacom.sql on a new common file and on
-- its own on one already there, so an installation made by an earlier
-- version gets them too; "zemtaadmin set-password" runs it before it stores
-- a password.

-- The users' login passwords for the login program's local backend
-- (zemtalogin.exe, "authbackend=local"): one row per user id of the user
-- directory, HASH the password's Argon2id hash as libsodium writes it
-- ("$argon2id$v=19$m=65536,t=2,p=1$salt$hash"), UPDATE_DATE when it was set
-- ("yyyymmddhhmmss", local time). A password is never kept in any other
-- form, nor in a session or a log. A user without a row can't log in with
-- the local backend.
CREATE TABLE IF NOT EXISTS ZEMTATM_PASSWORD (
  USER_ID      TEXT NOT NULL PRIMARY KEY,
  HASH         TEXT NOT NULL,
  UPDATE_DATE  TEXT
);
