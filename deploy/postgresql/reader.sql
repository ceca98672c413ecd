-- The role the web nodes read as: it may connect and SELECT, nothing more, and
-- its transactions are read-only unless one says otherwise. Run as the
-- database's owner on the primary (the standby follows):
--   psql 'postgresql://postgres@/dbdemos?host=/run/postgresql' -f reader.sql
-- talvinor-load-postgresql --reader talvinor makes the same role.
CREATE ROLE talvinor LOGIN;
ALTER ROLE talvinor SET default_transaction_read_only = on;
GRANT CONNECT ON DATABASE dbdemos TO talvinor;
GRANT USAGE ON SCHEMA public TO talvinor;
GRANT SELECT ON ALL TABLES IN SCHEMA public TO talvinor;
